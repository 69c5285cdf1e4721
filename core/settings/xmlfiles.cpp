/*
 * Loads an XML document when constructed and answers lookups from the tree in memory. Both
 * constructors go through parse, which empties the document on malformed input, so GetValue then
 * finds no matching root and returns an empty string. SetValue changes the tree first and then
 * writes all of it, so after a failed open the new value exists in memory only.
 */
#include "core/settings/xmlfiles.h"

#include "core/log.h"

#include <QFile>
#include <QTextStream>

XmlFiles::XmlFiles(const QString &fileName) : m_fileName(fileName)
{
    QFile f(fileName);
    if (f.open(QIODevice::ReadOnly))
        parse(&f);
}

XmlFiles::XmlFiles(const QString &fileName, const QByteArray &contents) : m_fileName(fileName)
{
    parse(contents);
}

template <typename Source> void XmlFiles::parse(Source source)
{
    QString error;
    int line = 0;
    int column = 0;
    if (!setContent(source, true, &error, &line, &column)) {
        Pub_LogMessage(LOG_GUI, "XmlFiles::XmlFiles", 6, "filefile: %s  line:%d  column: %d",
                       error.toUtf8().constData(), line, column);
        clear();
    }
}

XmlFiles::~XmlFiles() = default;

QString XmlFiles::GetValue(const QString &section, const QString &key)
{
    const QDomElement root = documentElement();
    if (root.tagName() != QLatin1String("AutoUpdater"))
        return QString();
    QString result;
    // The loop runs on after a match, so a later section of the same name replaces the result,
    // even with an empty string when it lacks the key.
    for (QDomNode n = root.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement() && n.toElement().tagName() == section)
            result = GetChildText(n, section, key);
    }
    return result;
}

QString XmlFiles::GetChildText(const QDomNode &node, const QString &section, const QString &key)
{
    (void)section;
    for (QDomNode n = node.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement() || n.toElement().tagName() != key)
            continue;
        // A key element without a text node does not end the search; the next element of that name
        // is tried.
        for (QDomNode t = n.firstChild(); !t.isNull(); t = t.nextSibling()) {
            if (t.nodeType() == QDomNode::TextNode)
                return t.toText().data();
        }
    }
    return QString();
}

bool XmlFiles::SetValue(const QString &tag, const QVariant &value, QFile &file)
{
    const QDomNodeList found = documentElement().elementsByTagName(tag);
    if (found.isEmpty())
        return true;
    QDomNode first = found.at(0).firstChild();
    if (!first.isNull())
        first.setNodeValue(value.toString());
    // The file is opened, and so emptied, only once the tag is known to exist.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    save(out, 4);
    out.flush();
    file.close();
    return true;
}
