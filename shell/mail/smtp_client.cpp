/*
 * Sends one mail over TLS and blocks the caller until the dialogue ends. SendMail checks the job,
 * then Session::run goes through connection, greeting, EHLO, STARTTLS where needed, optional
 * login, envelope and message. Up to the acceptance of the message, an unexpected reply stops the
 * run with the result code of that stage. timeoutMs limits each single wait, not the whole
 * session.
 */
#include "shell/mail/smtp_client.h"

#include "shell/mail/smtp_reply.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUuid>

namespace slate::mail {

namespace {

// The address is placed between "<" and ">" in commands and headers, so brackets, spaces, line
// breaks and non-ASCII characters are refused. Whether it contains an "@" is not checked.
bool plainAddress(const QString &a)
{
    if (a.isEmpty() || a.size() > 254)
        return false;
    for (QChar c : a) {
        if (c.unicode() <= 32 || c.unicode() >= 127 || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return false;
    }
    return true;
}

// A line break inside a header value would begin a new header line. CR LF becomes two spaces.
QString oneLine(const QString &v)
{
    QString s = v;
    s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// Turns CR LF, lone CR and lone LF into CR LF. Text that already ends in a line break gains one
// empty line: "a\n" becomes "a\r\n\r\n".
QByteArray crlfLines(const QByteArray &text)
{
    QByteArray out;
    QByteArray t = text;
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    for (const QByteArray &l : t.split('\n'))
        out += l + "\r\n";
    return out;
}

// One connection for one job. The job is held by reference and has to outlive the session.
class Session
{
public:
    explicit Session(const MailJob &job) : m_job(job) {}

    // Returns true only once the socket has taken and written everything, so the wait for a reply
    // starts after the command has left.
    bool send(const QByteArray &bytes)
    {
        if (m_socket.write(bytes) != bytes.size())
            return false;
        while (m_socket.bytesToWrite() > 0) {
            if (!m_socket.waitForBytesWritten(m_job.timeoutMs))
                return false;
        }
        return true;
    }

    // The next reply's code, 0 when none came or it was malformed.
    int reply(SmtpReply *out = nullptr)
    {
        SmtpReply r;
        for (;;) {
            const SmtpReplyParser::Status s = m_parser.next(&r);
            if (s == SmtpReplyParser::Status::Complete)
                break;
            if (s == SmtpReplyParser::Status::Malformed)
                return 0;
            // Waits only when nothing is buffered, since a reply may arrive in several pieces or
            // have come in already.
            if (!m_socket.bytesAvailable() && !m_socket.waitForReadyRead(m_job.timeoutMs))
                return 0;
            m_parser.feed(m_socket.readAll());
        }
        if (out)
            *out = r;
        return r.code;
    }

    int ehlo(SmtpReply *caps)
    {
        if (!send("EHLO localhost\r\n"))
            return MailEhloSendError;
        return reply(caps) == 250 ? MailOk : MailEhloReplyError;
    }

    // Besides the result code, some failures put a text into error, which must not be null.
    int run(QString *error)
    {
        QString host = m_job.server;
        quint16 port = 587;
        // "host:465" gives port 465, plain "host" keeps 587; "host:0" and "host:70000" are
        // refused, as the port has to fit 1 to 65535.
        const int colon = host.lastIndexOf(QLatin1Char(':'));
        if (colon > 0) {
            bool ok = false;
            port = host.mid(colon + 1).toUShort(&ok);
            if (!ok || port == 0) {
                *error = QStringLiteral("bad server port");
                return MailNoServer;
            }
            host = host.left(colon);
        }
        if (!QSslSocket::supportsSsl()) {
            *error = QStringLiteral("TLS is not available");
            return MailSocketError;
        }
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        if (!m_job.extraCaFile.isEmpty()) {
            QList<QSslCertificate> cas = conf.caCertificates();
            cas += QSslCertificate::fromPath(m_job.extraCaFile);
            conf.setCaCertificates(cas);
        }
        m_socket.setSslConfiguration(conf);
        // The certificate is checked against the host name with the port already cut off.
        m_socket.setPeerVerifyName(host);
        // Port 465 speaks TLS from the first byte; on other ports the connection starts in clear
        // text and must be upgraded by STARTTLS, or the run ends.
        const bool implicitTls = port == 465;
        if (implicitTls) {
            m_socket.connectToHostEncrypted(host, port);
            if (!m_socket.waitForEncrypted(m_job.timeoutMs)) {
                *error = m_socket.errorString();
                return MailConnectError;
            }
        } else {
            m_socket.connectToHost(host, port);
            if (!m_socket.waitForConnected(m_job.timeoutMs)) {
                *error = m_socket.errorString();
                return MailConnectError;
            }
        }
        if (reply() != 220)
            return MailGreetingError;
        SmtpReply caps;
        if (int r = ehlo(&caps))
            return r;
        if (!implicitTls) {
            if (!caps.hasKeyword("STARTTLS")) {
                *error = QStringLiteral("the server offers no STARTTLS");
                return MailAuthError;
            }
            if (!send("STARTTLS\r\n") || reply() != 220)
                return MailAuthError;
            // A fresh parser drops leftovers from the clear-text phase, which must not count as
            // replies of the encrypted one.
            m_parser = SmtpReplyParser();
            m_socket.startClientEncryption();
            if (!m_socket.waitForEncrypted(m_job.timeoutMs)) {
                *error = m_socket.errorString();
                return MailSocketError;
            }
            // What the server offered before encryption no longer holds, so EHLO is repeated.
            if (int r = ehlo(&caps))
                return r;
        }
        // Both branches above end encrypted or return, so the login goes out only under TLS. It is
        // skipped when either part is empty.
        if (!m_job.login.isEmpty() && !m_job.password.isEmpty()) {
            // An empty first field, then login and password, each after a NUL: "ab" and "cd" give
            // "AGFiAGNk".
            const QByteArray token = (QByteArray(1, '\0') + m_job.login.toUtf8() + QByteArray(1, '\0') +
                                      m_job.password.toUtf8())
                                         .toBase64();
            if (!send("AUTH PLAIN " + token + "\r\n") || reply() != 235) {
                *error = QStringLiteral("login refused");
                return MailAuthError;
            }
        }
        if (!send("MAIL FROM:<" + m_job.sender.toUtf8() + ">\r\n"))
            return MailFromSendError;
        if (reply() != 250)
            return MailFromReplyError;
        if (!send("RCPT TO:<" + m_job.recipient.toUtf8() + ">\r\n"))
            return MailRcptError;
        const int rcpt = reply();
        // 251 also means accepted: the server will forward the mail.
        if (rcpt != 250 && rcpt != 251)
            return MailRcptError;
        if (!send("DATA\r\n"))
            return MailDataSendError;
        if (reply() != 354)
            return MailDataReplyError;
        QByteArray attachment;
        QFile f(m_job.attachment);
        if (!m_job.attachment.isEmpty() && f.open(QIODevice::ReadOnly))
            attachment = f.readAll();
        // BuildMessage ends with a line break, so the dot stands alone on its line and marks the
        // end of the data.
        if (!send(BuildMessage(m_job, attachment) + ".\r\n"))
            return MailBodySendError;
        if (reply() != 250)
            return MailBodyReplyError;
        // The message is already accepted, so the outcome of QUIT does not change the result.
        send("QUIT\r\n");
        reply();
        return MailOk;
    }

private:
    const MailJob &m_job;
    QSslSocket m_socket;
    SmtpReplyParser m_parser;
};

} // namespace

// Printable ASCII passes unchanged; anything else becomes one Base64 encoded word, so "Ü" (bytes
// C3 9C) gives "=?UTF-8?B?w5w=?=".
QByteArray EncodeHeaderValue(const QString &value)
{
    const QString v = oneLine(value);
    bool ascii = true;
    for (QChar c : v)
        ascii = ascii && c.unicode() >= 32 && c.unicode() < 127;
    if (ascii)
        return v.toLatin1();
    return "=?UTF-8?B?" + v.toUtf8().toBase64() + "?=";
}

QByteArray BuildMessage(const MailJob &job, const QByteArray &attachment)
{
    // Base64 has no "_" or "-", so no line of encoded data can be mistaken for the boundary.
    const QByteArray boundary = "=_slate_" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QByteArray m;
    m += "From: <" + job.sender.toUtf8() + ">\r\n";
    m += "To: <" + job.recipient.toUtf8() + ">\r\n";
    m += "Subject: " + EncodeHeaderValue(job.subject) + "\r\n";
    m += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray body = job.body.toUtf8().toBase64();
    // Lines of 76 characters: a 100-byte body encodes to 136 and is sent as 76 and 60.
    for (int i = 0; i < body.size(); i += 76)
        m += body.mid(i, 76) + "\r\n";
    if (!attachment.isNull() || QFileInfo(job.attachment).isFile()) {
        const QByteArray name = EncodeHeaderValue(QFileInfo(job.attachment).fileName());
        m += "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"" + name +
             "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
             "\"\r\n\r\n";
        const QByteArray data = attachment.toBase64();
        for (int i = 0; i < data.size(); i += 76)
            m += data.mid(i, 76) + "\r\n";
    }
    m += "--" + boundary + "--\r\n";
    // Dot-stuffing: a line starting with "." gets another one.
    QByteArray out;
    for (const QByteArray &l : crlfLines(m).split('\n')) {
        // Empty lines of the message still hold their "\r" here, so this skips only the rest after
        // the last "\n".
        if (l.isEmpty())
            continue;
        out += (l.startsWith('.') ? "." + l : l) + "\n";
    }
    return out;
}

// The missing fields are told apart before the address check, which would otherwise report them as
// malformed. Nothing is sent until all checks pass.
int SendMail(const MailJob &job, QString *error)
{
    if (job.recipient.isEmpty())
        return MailNoRecipient;
    if (job.sender.isEmpty())
        return MailNoSender;
    if (job.server.isEmpty())
        return MailNoServer;
    if (!plainAddress(job.recipient) || !plainAddress(job.sender) || job.server.contains(QLatin1Char('/'))) {
        *error = QStringLiteral("malformed address");
        return MailLocalError;
    }
    Session s(job);
    return s.run(error);
}

} // namespace slate::mail
