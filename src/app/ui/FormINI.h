#pragma once
// The configuration editor offered when "VelmoraPDV.ini" is missing: the
// template in a text area and one button that saves the whole text.
#include <QDialog>

class QPlainTextEdit;

class TFormINI : public QDialog {
    Q_OBJECT
public:
    TFormINI(const QStringList& modelo, QString caminho, QWidget* parent = nullptr);
    QPlainTextEdit* texto() const { return texto_; }
    // Saves the text area to the file and closes; a failure is shown and the form stays.
    void salvar();
private:
    QPlainTextEdit* texto_;
    QString caminho_;
};
