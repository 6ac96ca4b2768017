#pragma once
// The sale screen's window. It only draws a TelaVenda and hands keys,
// typing and check-box clicks back to the sale logic; it decides nothing.
#include "core/TelaVenda.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class ImagemAjustada;

class FormPrincipalWidget : public QMainWindow {
    Q_OBJECT
public:
    // Sees every key of this window before its controls; true = consumed.
    using TeclaHandler = std::function<bool(int key, Qt::KeyboardModifiers mods, const QString& text)>;

    explicit FormPrincipalWidget(QWidget* parent = nullptr);
    ~FormPrincipalWidget() override;

    TeclaHandler onKey;
    // The operator typed in EditMens; the logic stores it in TelaVenda::EditMens.
    std::function<void(const QString& texto)> onEditMensChanged;
    // A click on "CBOp", "cbExibirErroNFCe" or "cbOffline" (the object name).
    std::function<void(const QString& caixa, bool marcada)> onCheckBoxToggled;

    void render(const TelaVenda& tela);

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;
    void resizeEvent(QResizeEvent* ev) override;

private:
    void montar();
    void aplicarEscala();
    void renderBobina(const TelaVenda& tela);
    void acrescentarLinhas(const QVector<LinhaBobina>& linhas, qsizetype de);
    void rolarBobina();

    QLabel* dicaDesconto_ = nullptr;
    QLabel *labelPDV_ = nullptr, *labelOperad_ = nullptr, *labelCupom_ = nullptr,
           *labelModelo_ = nullptr, *labelEstado_ = nullptr;
    QLabel* labelTreinamento_ = nullptr;
    QCheckBox *cbOp_ = nullptr, *cbExibirErroNFCe_ = nullptr, *cbOffline_ = nullptr;
    QToolButton* suporte_ = nullptr;
    QLabel* memoPainel_ = nullptr;
    QLineEdit* editMens_ = nullptr;
    QLineEdit *editVolume_ = nullptr, *editQtde_ = nullptr, *editVlUnit_ = nullptr,
              *editSubTotal_ = nullptr, *editTotal_ = nullptr;
    QPlainTextEdit* memoBobina_ = nullptr;
    QLabel* lbTotal_ = nullptr;
    ImagemAjustada* image3_ = nullptr;
    QLabel* statusPainel_ = nullptr;
    QLabel* statusRelogio_ = nullptr;
    QLabel* statusContingencia_ = nullptr;
    void renderContingencia(const TelaVenda& tela);

    QVector<LinhaBobina> bobina_;   // what MemoBobina shows now
    qsizetype mostradas_ = 0;       // its size
    int geracaoBobina_ = -1;        // TelaVenda::MemoBobinaGeracao it came from
    double escala_ = 0;             // font scale: 1 on a 1366x768 window
    QString imagem_;
    QString urlSuporte_;

    // A key the focused control ignores climbs to its parents, passing the
    // filter again; this remembers the last press so it is handed on once.
    const QEvent* ultimaTecla_ = nullptr;
    QPointer<QWidget> ultimoAlvo_;
};
