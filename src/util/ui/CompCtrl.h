#pragma once
// Edit-box controller: focus colours on enter/exit and, on request, the key
// filters that make a single-line edit a money, number, text or letter field.
//
//   (new TCompCtrl(EditDinheiro))->agirComoMoeda();
//
// The controller is a child of its control and lives as long as it.
#include <QColor>
#include <QObject>

#include <functional>

class QKeyEvent;
class QLineEdit;
class QWidget;

class TCompCtrl : public QObject {
    Q_OBJECT
public:
    // Colour of a control with the focus: Windows colour value 0xC08000.
    static QColor corFoco() { return QColor(0, 128, 192); }

    // Serves QLineEdit, QComboBox, QPlainTextEdit, QTextEdit and date/time edits.
    explicit TCompCtrl(QWidget* componente);

    QWidget* fComponente;
    bool fComoMoeda = false;
    bool fComoNumero = false;
    bool fComoTexto = false;
    bool fComoLetras = false;

    // Key filters; single-line edits only. Each returns the controller.
    TCompCtrl* agirComoMoeda();
    TCompCtrl* agirComoNumero();
    TCompCtrl* agirComoTexto();
    TCompCtrl* agirComoLetras();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void entrar();
    void sair();
    bool teclar(QKeyEvent* k);
    void colorir(const QColor& fundo, const QColor& texto, bool negrito);

    bool serveFoco_ = false;
};

// The character a key press would type, as the filters see it: Backspace 8,
// Enter 13, copy 3, paste 22, cut 24, undo 26, else the event's text. Null
// for keys that type nothing (arrows, Delete, Tab, function keys).
QChar caractereDaTecla(const QKeyEvent* k);

// A single-line edit's key-press filter: gets the typed character and the
// edit's text, returns the character to type or the null QChar to cancel.
using FiltroTecla = std::function<QChar(QChar, const QString&)>;
// Installs such a filter on `edit` (the filter object is its child).
QObject* instalarFiltroTeclas(QLineEdit* edit, FiltroTecla filtro);
// Applies a filter to one key press; true when the event was consumed.
bool filtrarTecla(QLineEdit* edit, QKeyEvent* k, const FiltroTecla& filtro);
