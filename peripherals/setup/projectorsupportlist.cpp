/*
 * Turns the projector table into plain text once, in the constructor, so a later change of the
 * table shows only in a new window.
 */
#include "peripherals/setup/projectorsupportlist.h"

#include "core/pool/connect.h"
#include "core/settings/lang.h"
#include "peripherals/projector_table.h"
#include "ui_projectorsupportlist.h"

projectorSupportList::projectorSupportList(QWidget *parent) : QWidget(parent), ui(new Ui::projectorSupportList)
{
    ui->setupUi(this);
    setWindowTitle(GetLangStr(774));
    ui->pushButtonExit->setText(GetLangStr(10));
    move((g_nMainScreenX - width()) / 2, (g_nMainScreenY - height()) / 2);
    QStringList lines;
    // The loop stops at MAX_PROJECTOR_NUM even when the valid count is larger. Headings count from
    // 1: e = 0 gives "[1]", followed by that entry's Name and SupportList lines.
    for (int e = 0; e < g_nValidPjtNum && e < MAX_PROJECTOR_NUM; ++e) {
        const ProjectorInfo &r = g_astProjectorInfo[e];
        lines << QStringLiteral("[%1]").arg(e + 1) << QStringLiteral("Name=%1").arg(QString::fromUtf8(r.szName))
              << QStringLiteral("SupportList=%1").arg(r.strSupportList);
    }
    // Plain text: a name or list from the file is shown as written, never read as markup.
    ui->textBrowserSupportList->setPlainText(lines.join(QLatin1Char('\n')));
}

projectorSupportList::~projectorSupportList()
{
    delete ui;
}

void projectorSupportList::on_pushButtonExit_clicked()
{
    close();
}
