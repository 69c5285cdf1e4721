#pragma once
// Sends one mail with an optional attachment over SMTP: implicit TLS on port 465, otherwise
// STARTTLS (required: the login and the mail never go over a plain connection). The result is
// the mail helper's exit code.

#include <QString>

namespace slate::mail {

struct MailJob
{
    QString recipient;
    QString sender;
    QString server; // "host" or "host:port"; port 587 when none is given
    QString subject;
    QString body;
    QString attachment; // sent when the file can be read
    QString login;
    QString password;
    QString extraCaFile; // an additional trusted certificate (PEM), empty for none
    int timeoutMs = 30000;
};

// Exit codes of the mail helper.
enum MailResult {
    MailOk = 0,
    MailNoRecipient = 1,
    MailNoSender = 2,
    MailNoServer = 3,
    MailLocalError = 5,
    MailSocketError = 6, // TLS unavailable or failed
    MailConnectError = 8,
    MailGreetingError = 9,
    MailEhloSendError = 10,
    MailEhloReplyError = 11,
    MailAuthError = 12, // no TLS offered, or the login was refused
    MailFromSendError = 15,
    MailFromReplyError = 16,
    MailRcptError = 17,
    MailDataSendError = 18,
    MailDataReplyError = 19,
    MailBodySendError = 20,
    MailBodyReplyError = 21,
};

int SendMail(const MailJob &job, QString *error);

// A header value without line breaks, encoded (RFC 2047, UTF-8, base64) when not plain ASCII.
QByteArray EncodeHeaderValue(const QString &value);
// The whole message: headers, text part and the attachment (base64), lines ended by CRLF and
// dot-stuffed, without the final ".".
QByteArray BuildMessage(const MailJob &job, const QByteArray &attachment);

} // namespace slate::mail
