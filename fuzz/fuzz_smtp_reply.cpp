// Mail server replies as the diagnosis mail helper reads them: the input is fed in two pieces and
// every reply is taken out until the parser needs more or refuses the stream.

#include "shell/mail/smtp_reply.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray all(reinterpret_cast<const char *>(data), int(size));
    slate::mail::SmtpReplyParser parser;
    slate::mail::SmtpReply reply;
    parser.feed(all.left(all.size() / 2));
    parser.next(&reply);
    parser.feed(all.mid(all.size() / 2));
    for (int i = 0; i < 1000; ++i) {
        if (parser.next(&reply) != slate::mail::SmtpReplyParser::Status::Complete)
            break;
        reply.hasKeyword("STARTTLS");
    }
    return 0;
}
