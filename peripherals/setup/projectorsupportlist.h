#pragma once
// The support list window: the name and support list of every entry of the projector table, as
// the table was when the window opened.

#include <QWidget>

namespace Ui {
class projectorSupportList;
}

class projectorSupportList : public QWidget
{
    Q_OBJECT
public:
    explicit projectorSupportList(QWidget *parent = nullptr);
    ~projectorSupportList() override;

    Ui::projectorSupportList *form() const { return ui; }

public slots:
    void on_pushButtonExit_clicked();

private:
    Ui::projectorSupportList *ui;
};
