#pragma once
// Reads SMTP server replies from a byte stream: "NNN-text" lines continue a reply, "NNN text" (or
// a bare "NNN") ends it. Lines and replies are bounded; anything else is a malformed reply.

#include <QByteArray>
#include <QList>

namespace slate::mail {

struct SmtpReply
{
    int code = 0;
    QList<QByteArray> lines; // the texts after the code
    // True when one of the lines names the keyword (EHLO capabilities, without regard to case).
    bool hasKeyword(const QByteArray &keyword) const;
};

class SmtpReplyParser
{
public:
    static constexpr int kMaxLine = 2048;
    static constexpr int kMaxLines = 64;

    enum class Status { NeedMore, Complete, Malformed };
    // Adds received bytes.
    void feed(const QByteArray &bytes);
    // Takes the next complete reply out of the buffer.
    Status next(SmtpReply *reply);

private:
    QByteArray m_buffer;
    SmtpReply m_partial;
};

} // namespace slate::mail
