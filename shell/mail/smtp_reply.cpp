/*
 * Turns a byte stream into whole SMTP replies. feed() only appends; next() takes lines off the
 * front and gathers those with the same code in m_partial, which outlives the call, so a reply may
 * be split over several feeds. Call next() again after Complete, as further replies can already be
 * buffered.
 */
#include "shell/mail/smtp_reply.h"

namespace slate::mail {

bool SmtpReply::hasKeyword(const QByteArray &keyword) const
{
    for (const QByteArray &l : lines) {
        const QByteArray first = l.trimmed().split(' ').value(0);
        if (first.compare(keyword, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void SmtpReplyParser::feed(const QByteArray &bytes)
{
    m_buffer += bytes;
}

SmtpReplyParser::Status SmtpReplyParser::next(SmtpReply *reply)
{
    for (;;) {
        const int eol = m_buffer.indexOf('\n');
        // Up to 2048 bytes may wait for their line end; more is refused, which keeps the buffer
        // bounded.
        if (eol < 0)
            return m_buffer.size() > kMaxLine ? Status::Malformed : Status::NeedMore;
        if (eol > kMaxLine)
            return Status::Malformed;
        QByteArray line = m_buffer.left(eol);
        m_buffer.remove(0, eol + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() < 3)
            return Status::Malformed;
        int code = 0;
        for (int i = 0; i < 3; ++i) {
            if (line[i] < '0' || line[i] > '9')
                return Status::Malformed;
            code = code * 10 + (line[i] - '0');
        }
        if (code < 200 || code > 599)
            return Status::Malformed;
        // A bare "250" counts as a last line, and mid(4) then adds an empty text.
        const char sep = line.size() > 3 ? line[3] : ' ';
        if (sep != ' ' && sep != '-')
            return Status::Malformed;
        if (!m_partial.lines.isEmpty() && m_partial.code != code)
            return Status::Malformed;
        if (m_partial.lines.size() >= kMaxLines)
            return Status::Malformed;
        m_partial.code = code;
        m_partial.lines.append(line.mid(4));
        if (sep == ' ') {
            *reply = m_partial;
            m_partial = SmtpReply();
            return Status::Complete;
        }
    }
}

} // namespace slate::mail
