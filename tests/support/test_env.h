#pragma once
// A throw-away installation for one test: a temporary program folder (with its Config folder)
// and a temporary common data folder, wired into the program's path globals.

#include <QString>
#include <QTemporaryDir>

namespace slate::test {

class TestInstall
{
public:
    TestInstall();
    ~TestInstall();

    QString programDir() const { return m_root.path() + QStringLiteral("/program"); }
    QString configDir() const { return programDir() + QStringLiteral("/Config"); }
    QString dataDir() const { return m_root.path() + QStringLiteral("/data/VekDriver"); }
    QString root() const { return m_root.path(); }

    // Writes a text file (creating its folder).
    static void writeFile(const QString &path, const QByteArray &content);
    static QByteArray readFile(const QString &path);

    // Resolves the configuration directory as the program does at start.
    int setUpConfigDir();
    // Puts the source tree's lang.dat into the resolved configuration directory, so windows take
    // their shipped texts.
    static void installShippedLang();

private:
    QTemporaryDir m_root;
    QByteArray m_oldData;
};

} // namespace slate::test
