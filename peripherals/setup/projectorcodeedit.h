#pragma once
// The projector code editor: picks a model of "projector.dat" by name or takes a new one, shows
// and edits its baud rate, parity and eight command strings. Save writes the model's group, Delete
// removes one and moves the later groups down; after either the table is read back and the
// projector dialog is told to rebuild its list. The editor never creates the file.

#include <QWidget>

namespace Ui {
class projectorCodeEdit;
}

class projectorCodeEdit : public QWidget
{
    Q_OBJECT
public:
    explicit projectorCodeEdit(QWidget *parent = nullptr);
    ~projectorCodeEdit() override;

    Ui::projectorCodeEdit *form() const { return ui; }

    // A typed command line as it is stored: "," counts as ":", items trimmed, joined with ":".
    static QString storedCommand(const QString &line);

public slots:
    void on_pushButtonQuit_clicked();
    void on_pushButtonDelete_clicked();
    void on_pushButtonSave_clicked();
    void on_comboBoxName_currentIndexChanged(int index);

private:
    bool CheckInput();
    // The name in the name box without blanks around it.
    QString typedName() const;
    // Reads the file back into the table; answers the count read.
    int readBack(const char *fn);
    void rebuildNames(const char *fn, int count);
    void showRed(const QString &text);

    Ui::projectorCodeEdit *ui;
};
