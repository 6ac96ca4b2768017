#pragma once
// The card terminal's client library, loaded at run time: the file is the
// vendor's (or our simulator) and is chosen in the settings, so it cannot be
// linked at build time.
#include <QString>

#include "payment/tef/PGWebApi.h"

class PGWebLib {
public:
    PGWebLib() = default;
    ~PGWebLib();
    PGWebLib(const PGWebLib&) = delete;
    PGWebLib& operator=(const PGWebLib&) = delete;

    // Loads the library file and resolves its functions; on failure `erro`
    // says why (file missing, not a library, a required function missing).
    bool carregar(const QString& caminho, QString& erro);
    void descarregar();
    bool carregada() const { return handle_ != nullptr; }
    QString caminho() const { return caminho_; }

    // Required: what a sale needs.
    PW_iInit_t iInit = nullptr;
    PW_iNewTransac_t iNewTransac = nullptr;
    PW_iAddParam_t iAddParam = nullptr;
    PW_iExecTransac_t iExecTransac = nullptr;
    PW_iGetResult_t iGetResult = nullptr;
    PW_iConfirmation_t iConfirmation = nullptr;
    PW_iPPEventLoop_t iPPEventLoop = nullptr;
    PW_iPPAbort_t iPPAbort = nullptr;
    PW_iPPIndex_t iPPGetCard = nullptr;
    PW_iPPIndex_t iPPGetPIN = nullptr;
    PW_iPPRemoveCard_t iPPRemoveCard = nullptr;
    // Optional: nullptr when the library does not have them.
    PW_iIdleProc_t iIdleProc = nullptr;
    PW_iPPIndex_t iPPGetData = nullptr;
    PW_iPPIndex_t iPPGoOnChip = nullptr;
    PW_iPPIndex_t iPPFinishChip = nullptr;
    PW_iPPIndex_t iPPConfirmData = nullptr;
    PW_iPPIndex_t iPPGenericCMD = nullptr;
    PW_iPPIndex_t iPPPositiveConfirmation = nullptr;
    PW_iPPIndex_t iPPTestKey = nullptr;
    PW_iPPDisplay_t iPPDisplay = nullptr;
    PW_iPPGetUserData_t iPPGetUserData = nullptr;

    // PW_iGetResult as text; empty when the library has no such data.
    QString resultado(uint16_t info) const;

private:
    void limparFuncoes();

    void* handle_ = nullptr;
    QString caminho_;
};
