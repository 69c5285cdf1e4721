/*
 * Holds the process-wide table of call-outs. realLinks() fills only startProgram and execProgram,
 * so users test an entry before calling it. resetShellLinks() replaces the whole table, including
 * entries plugged in since.
 */
#include "shell/shell_links.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace slate::shell {

namespace {

ShellLinks realLinks()
{
    ShellLinks l;
    l.startProgram = [](const QString &program, const QStringList &args, const QString &workDir) {
        return QProcess::startDetached(program, args, workDir);
    };
    l.execProgram = [](const QString &program, const QString &workDir) {
        if (!QDir::setCurrent(workDir))
            return;
        const QByteArray path = QFile::encodeName(program);
        const QByteArray name = QFile::encodeName(QFileInfo(program).fileName());
        // execv does no PATH search, so program must carry its path; argv[0] is the bare file
        // name.
        char *const argv[] = {const_cast<char *>(name.constData()), nullptr};
        ::execv(path.constData(), argv);
    };
    return l;
}

} // namespace

ShellLinks &shellLinks()
{
    static ShellLinks links = realLinks();
    return links;
}

void resetShellLinks()
{
    shellLinks() = realLinks();
}

} // namespace slate::shell
