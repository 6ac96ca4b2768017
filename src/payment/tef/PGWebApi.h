#pragma once
// The card terminal's client library (PayGo Web), as its published API
// describes it: the C functions we call, the captured-item record, and the
// codes we use. Written from the API description, not from the vendor's
// header; the vendor's struct packing and calling convention are not
// stated there, so the record keeps the compiler's default layout and the
// functions the platform's C convention. The simulator library in sim/tef
// is built against this same file.
#include <cstdint>

extern "C" {

// One item the library asks the automation to capture.
struct PW_GetData {
    uint16_t wIdentificador;      // PWINFO_ to send back with PW_iAddParam
    uint8_t bTipoDeDado;          // PWDAT_
    char szPrompt[84];
    uint8_t bNumOpcoesMenu;
    char vszTextoMenu[40][41];
    char vszValorMenu[40][256];
    char szMascaraDeCaptura[41];  // '@' = one input position
    uint8_t bTiposEntradaPermitidos;
    uint8_t bTamanhoMinimo;
    uint8_t bTamanhoMaximo;
    uint32_t ulValorMinimo;
    uint32_t ulValorMaximo;
    uint8_t bOcultarDadosDigitados;
    uint8_t bValidacaoDado;
    uint8_t bAceitaNulo;
    char szValorInicial[41];
    uint8_t bTeclasDeAtalho;
    char szMsgValidacao[84];
    char szMsgConfirmacao[84];
    char szMsgDadoMaior[84];
    char szMsgDadoMenor[84];
    uint8_t bCapturarDataVencCartao;
    uint32_t ulTipoEntradaCartao;
    uint8_t bItemInicial;
    uint8_t bNumeroCapturas;
    char szMsgPrevia[84];
    uint8_t bTipoEntradaCodigoBarras;
    uint8_t bOmiteMsgAlerta;
    uint8_t bIniciaPelaEsquerda;
    uint8_t bNotificarCancelamento;
    uint8_t bAlinhaPelaDireita;
};

typedef int16_t (*PW_iInit_t)(const char* pszWorkingDir);
typedef int16_t (*PW_iNewTransac_t)(uint8_t bOper);
typedef int16_t (*PW_iAddParam_t)(uint16_t wParam, const char* pszValue);
typedef int16_t (*PW_iExecTransac_t)(PW_GetData vstParam[], int16_t* piNumParam);
typedef int16_t (*PW_iGetResult_t)(int16_t iInfo, char* pszData, uint32_t ulDataSize);
typedef int16_t (*PW_iConfirmation_t)(uint32_t ulResult, const char* pszReqNum, const char* pszLocRef,
                                      const char* pszExtRef, const char* pszVirtMerch, const char* pszAuthSyst);
typedef int16_t (*PW_iIdleProc_t)(void);
typedef int16_t (*PW_iPPEventLoop_t)(char* pszDisplay, uint32_t ulDisplaySize);
typedef int16_t (*PW_iPPAbort_t)(void);
typedef int16_t (*PW_iPPIndex_t)(uint16_t uiIndex);   // PW_iPPGetCard, GetPIN, GetData, GoOnChip, ...
typedef int16_t (*PW_iPPRemoveCard_t)(void);
typedef int16_t (*PW_iPPDisplay_t)(const char* pszMsg);
typedef int16_t (*PW_iPPGetUserData_t)(uint16_t uiMessageId, uint8_t bMinLen, uint8_t bMaxLen, int16_t iToutSec,
                                       char* pszData);

}  // extern "C"

// Return codes
constexpr int16_t PWRET_OK = 0;
constexpr int16_t PWRET_FROMHOSTPENDTRN = -2599;
constexpr int16_t PWRET_FROMHOSTPOSAUTHERR = -2598;
constexpr int16_t PWRET_FROMHOSTUSRAUTHERR = -2597;
constexpr int16_t PWRET_FROMHOST = -2596;
constexpr int16_t PWRET_HOSTCONNUNK = -2592;
constexpr int16_t PWRET_INTERNALERR = -2591;
constexpr int16_t PWRET_BLOCKED = -2590;
constexpr int16_t PWRET_FROMHOSTTRNNFOUND = -2589;
constexpr int16_t PWRET_HOSTTIMEOUT = -2585;
constexpr int16_t PWRET_CONFIGREQUIRED = -2584;
constexpr int16_t PWRET_HOSTCONNERR = -2583;
constexpr int16_t PWRET_HOSTCONNLOST = -2582;
constexpr int16_t PWRET_PINPADERR = -2580;
constexpr int16_t PWRET_INVPARAM = -2499;
constexpr int16_t PWRET_NOTINST = -2498;
constexpr int16_t PWRET_MOREDATA = -2497;
constexpr int16_t PWRET_NODATA = -2496;
constexpr int16_t PWRET_DISPLAY = -2495;
constexpr int16_t PWRET_INVCALL = -2494;
constexpr int16_t PWRET_NOTHING = -2493;
constexpr int16_t PWRET_BUFOVFLW = -2492;
constexpr int16_t PWRET_CANCEL = -2491;
constexpr int16_t PWRET_TIMEOUT = -2490;
constexpr int16_t PWRET_PPNOTFOUND = -2489;
constexpr int16_t PWRET_TRNNOTINIT = -2488;
constexpr int16_t PWRET_DLLNOTINIT = -2487;
constexpr int16_t PWRET_FALLBACK = -2486;
constexpr int16_t PWRET_WRITERR = -2485;
constexpr int16_t PWRET_PPCOMERR = -2484;

// Operations
constexpr uint8_t PWOPER_INSTALL = 0x01;
constexpr uint8_t PWOPER_ADMIN = 0x20;
constexpr uint8_t PWOPER_SALE = 0x21;
constexpr uint8_t PWOPER_SALEVOID = 0x22;

// Captured item kinds
constexpr uint8_t PWDAT_MENU = 1;
constexpr uint8_t PWDAT_TYPED = 2;
constexpr uint8_t PWDAT_CARDINF = 3;
constexpr uint8_t PWDAT_PPENTRY = 5;
constexpr uint8_t PWDAT_PPENCPIN = 6;
constexpr uint8_t PWDAT_CARDOFF = 9;
constexpr uint8_t PWDAT_CARDONL = 10;
constexpr uint8_t PWDAT_PPCONF = 11;
constexpr uint8_t PWDAT_BARCODE = 12;
constexpr uint8_t PWDAT_PPREMCRD = 13;
constexpr uint8_t PWDAT_PPGENCMD = 14;
constexpr uint8_t PWDAT_PPDATAPOSCNF = 16;
constexpr uint8_t PWDAT_USERAUTH = 17;
constexpr uint8_t PWDAT_DSPCHECKOUT = 18;
constexpr uint8_t PWDAT_TSTKEY = 19;
constexpr uint8_t PWDAT_DSPQRCODE = 20;

// Information identifiers
constexpr uint16_t PWINFO_OPERATION = 0x02;
constexpr uint16_t PWINFO_POSID = 0x11;
constexpr uint16_t PWINFO_AUTNAME = 0x15;
constexpr uint16_t PWINFO_AUTVER = 0x16;
constexpr uint16_t PWINFO_AUTDEV = 0x17;
constexpr uint16_t PWINFO_MERCHCNPJCPF = 0x1C;
constexpr uint16_t PWINFO_AUTCAP = 0x24;
constexpr uint16_t PWINFO_TOTAMNT = 0x25;
constexpr uint16_t PWINFO_CURRENCY = 0x26;
constexpr uint16_t PWINFO_CURREXP = 0x27;
constexpr uint16_t PWINFO_FISCALREF = 0x28;
constexpr uint16_t PWINFO_CARDTYPE = 0x29;
constexpr uint16_t PWINFO_DATETIME = 0x31;
constexpr uint16_t PWINFO_REQNUM = 0x32;
constexpr uint16_t PWINFO_AUTHSYST = 0x35;
constexpr uint16_t PWINFO_VIRTMERCH = 0x36;
constexpr uint16_t PWINFO_AUTMERCHID = 0x38;
constexpr uint16_t PWINFO_FINTYPE = 0x3B;
constexpr uint16_t PWINFO_INSTALLMENTS = 0x3C;
constexpr uint16_t PWINFO_RESULTMSG = 0x42;
constexpr uint16_t PWINFO_CNFREQ = 0x43;
constexpr uint16_t PWINFO_AUTLOCREF = 0x44;
constexpr uint16_t PWINFO_AUTEXTREF = 0x45;
constexpr uint16_t PWINFO_AUTHCODE = 0x46;
constexpr uint16_t PWINFO_AUTRESPCODE = 0x47;
constexpr uint16_t PWINFO_CARDNAME = 0x4B;
constexpr uint16_t PWINFO_RCPTFULL = 0x52;
constexpr uint16_t PWINFO_RCPTMERCH = 0x53;
constexpr uint16_t PWINFO_RCPTCHOLDER = 0x54;
constexpr uint16_t PWINFO_RCPTCHSHORT = 0x55;
constexpr uint16_t PWINFO_CARDNAMESTD = 0xC4;
constexpr uint16_t PWINFO_CARDPARCPAN = 0xC8;
constexpr uint16_t PWINFO_RCPTPRN = 0xF4;
constexpr uint16_t PWINFO_PAYMNTTYPE = 0x1F21;
constexpr uint16_t PWINFO_CHOLDERNAME = 0x1F38;
constexpr uint16_t PWINFO_USINGPINPAD = 0x7F01;
constexpr uint16_t PWINFO_PPCOMMPORT = 0x7F02;
constexpr uint16_t PWINFO_IDLEPROCTIME = 0x7F04;
constexpr uint16_t PWINFO_PNDAUTHSYST = 0x7F05;
constexpr uint16_t PWINFO_PNDVIRTMERCH = 0x7F06;
constexpr uint16_t PWINFO_PNDREQNUM = 0x7F07;
constexpr uint16_t PWINFO_PNDAUTLOCREF = 0x7F08;
constexpr uint16_t PWINFO_PNDAUTEXTREF = 0x7F09;
constexpr uint16_t PWINFO_SERVERPND = 0x7F0B;

// Message the PIN pad shows when asking the customer's document number.
// The API names the parameter but the readable part of its dictionary does
// not list the ids; this one is ours and the simulator's.
constexpr uint16_t PWUSRDATA_CPF = 1;

// Confirmation statuses
constexpr uint32_t PWCNF_CNF_AUTO = 0x00000121;
constexpr uint32_t PWCNF_CNF_MANU_AUT = 0x00003221;
constexpr uint32_t PWCNF_REV_MANU_AUT = 0x00003231;
constexpr uint32_t PWCNF_REV_PRN_AUT = 0x00013131;
constexpr uint32_t PWCNF_REV_COMM_AUT = 0x00033131;
constexpr uint32_t PWCNF_REV_ABORT = 0x00043131;
constexpr uint32_t PWCNF_REV_PWR_AUT = 0x00083131;
constexpr uint32_t PWCNF_REV_FISC_AUT = 0x00093131;
