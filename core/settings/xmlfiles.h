#pragma once
// A small XML document of the online update ("ClientUpdate.xml", "UpdateConfig.xml"): the root
// element "AutoUpdater" holds sections, each section holds keys whose first text node is the value.

#include <QDomDocument>
#include <QString>
#include <QVariant>

class QFile;

class XmlFiles : public QDomDocument
{
public:
    // Parses the file; an unreadable or malformed file leaves the document empty.
    explicit XmlFiles(const QString &fileName);
    // The same with the file's contents already read.
    XmlFiles(const QString &fileName, const QByteArray &contents);
    virtual ~XmlFiles();

    // The value of the key in the last section of that name; empty when there is none.
    QString GetValue(const QString &section, const QString &key);
    // Sets the first child node of the first element with that tag below the root and saves the
    // document into file. True also when the tag does not occur (nothing is written then).
    bool SetValue(const QString &tag, const QVariant &value, QFile &file);
    // The first text node of the node's direct child element named key; empty when none.
    QString GetChildText(const QDomNode &node, const QString &section, const QString &key);

    QString fileName() const { return m_fileName; }

private:
    template <typename Source> void parse(Source source);

    QString m_fileName;
};
