// The diagnosis mail helper: sends one mail with an attachment and answers with an exit code.
//
//   mailto <recipient> <sender> <server[:port]> <subject> <body> <attachment> <login>
//
// The password is read from the first line of standard input, so it never shows in a process
// listing. SLATE_MAILTO_CAFILE may name an additional trusted certificate (PEM).

#include "shell/mail/smtp_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 8) {
        std::fprintf(stderr, "usage: mailto recipient sender server subject body attachment login < password\n");
        return slate::mail::MailLocalError;
    }
    slate::mail::MailJob job;
    job.recipient = args[1];
    job.sender = args[2];
    job.server = args[3];
    job.subject = args[4];
    job.body = args[5];
    job.attachment = args[6];
    job.login = args[7];
    QFile in;
    if (in.open(stdin, QIODevice::ReadOnly)) {
        QByteArray line = in.readLine(4096);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        job.password = QString::fromUtf8(line);
    }
    job.extraCaFile = qEnvironmentVariable("SLATE_MAILTO_CAFILE");
    QString error;
    const int r = slate::mail::SendMail(job, &error);
    if (r != 0)
        std::fprintf(stderr, "mailto: exit %d %s\n", r, error.toUtf8().constData());
    return r;
}
