#include "LeituraQr.h"

#include <zbar.h>

using namespace zbar;   // the C API, wrapped in a namespace for C++

#include <map>
#include <memory>

QByteArray LerQrCode(const std::vector<unsigned char>& cinza, int largura, int altura)
{
    std::unique_ptr<zbar_image_scanner_t, void (*)(zbar_image_scanner_t*)> leitor(zbar_image_scanner_create(),
                                                                                  zbar_image_scanner_destroy);
    zbar_image_scanner_set_config(leitor.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(leitor.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    // the bytes themselves, not zbar's guess of their character set
    zbar_image_scanner_set_config(leitor.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    std::unique_ptr<zbar_image_t, void (*)(zbar_image_t*)> img(zbar_image_create(), zbar_image_destroy);
    zbar_image_set_format(img.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(img.get(), unsigned(largura), unsigned(altura));
    zbar_image_set_data(img.get(), cinza.data(), cinza.size(), nullptr);
    if (zbar_scan_image(leitor.get(), img.get()) <= 0) return {};
    const zbar_symbol_t* s = zbar_image_first_symbol(img.get());
    if (!s) return {};
    return QByteArray(zbar_symbol_get_data(s), int(zbar_symbol_get_data_length(s)));
}

QByteArray LerModulos(int lado, const std::function<bool(int x, int y)>& preto, int escala)
{
    const int largura = lado * escala;
    std::vector<unsigned char> cinza(size_t(largura) * size_t(largura), 255);
    for (int y = 0; y < largura; ++y)
        for (int x = 0; x < largura; ++x)
            if (preto(x / escala, y / escala)) cinza[size_t(y) * size_t(largura) + size_t(x)] = 0;
    return LerQrCode(cinza, largura, largura);
}

namespace {

// CRC-16/CCITT-FALSE, written here apart from the program's own.
QString crc16(const QByteArray& dados)
{
    unsigned crc = 0xFFFF;
    for (unsigned char b : dados) {
        crc ^= unsigned(b) << 8;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return QString::asprintf("%04X", crc);
}

bool doisDigitos(const QByteArray& s, int i)
{
    return i + 2 <= s.size() && s[i] >= '0' && s[i] <= '9' && s[i + 1] >= '0' && s[i + 1] <= '9';
}

// ID (2 digits), length (2 digits), value; the whole text, nothing left over.
QString campos(const QByteArray& s, std::vector<std::pair<QByteArray, QByteArray>>& r)
{
    for (int i = 0; i < s.size();) {
        if (!doisDigitos(s, i) || !doisDigitos(s, i + 2))
            return QString("field header at %1 is not digits").arg(i);
        const int n = s.mid(i + 2, 2).toInt();
        if (n == 0 || i + 4 + n > s.size()) return QString("field %1 at %2 runs past the end").arg(s.mid(i, 2)).arg(i);
        r.push_back({s.mid(i, 2), s.mid(i + 4, n)});
        i += 4 + n;
    }
    return {};
}

}  // namespace

QString ErroBrCode(const QByteArray& payload)
{
    const QString erro = QStringLiteral("invalid emv code: ");
    for (int i = 0; i < payload.size(); ++i) {
        const auto b = static_cast<unsigned char>(payload[i]);
        if (b < 0x20 || b > 0x7E) return erro + QString::asprintf("byte 0x%02X at %d is not printable ASCII", b, i);
    }
    std::vector<std::pair<QByteArray, QByteArray>> f;
    if (QString e = campos(payload, f); !e.isEmpty()) return erro + e;
    if (f.empty() || f.front().first != "00" || f.front().second != "01")
        return erro + "does not begin with the payload format indicator 000201";
    if (f.back().first != "63" || f.back().second.size() != 4) return erro + "does not end with the CRC field 6304";
    const QByteArray coberto = payload.left(payload.size() - 4);
    if (crc16(coberto) != QString::fromLatin1(f.back().second))
        return erro + "CRC " + QString::fromLatin1(f.back().second) + " should be " + crc16(coberto);
    std::map<QByteArray, QByteArray> m;
    for (const auto& [id, v] : f) {
        if (m.count(id)) return erro + "field " + QString::fromLatin1(id) + " repeated";
        m[id] = v;
    }
    if (!m.count("26")) return erro + "no merchant account field 26";
    std::vector<std::pair<QByteArray, QByteArray>> conta;
    if (QString e = campos(m["26"], conta); !e.isEmpty()) return erro + "field 26: " + e;
    std::map<QByteArray, QByteArray> c(conta.begin(), conta.end());
    if (c["00"].toLower() != "br.gov.bcb.pix") return erro + "field 26 has no PIX GUI";
    if (c["25"].isEmpty() && c["01"].isEmpty()) return erro + "field 26 has neither a location nor a key";
    if (m["52"].size() != 4) return erro + "merchant category code 52 missing";
    if (m["53"] != "986") return erro + "currency 53 is not 986";
    if (m["58"] != "BR") return erro + "country 58 is not BR";
    if (m["59"].isEmpty() || m["59"].size() > 25) return erro + "merchant name 59 missing or longer than 25";
    if (m["60"].isEmpty() || m["60"].size() > 15) return erro + "merchant city 60 missing or longer than 15";
    if (m.count("62")) {
        std::vector<std::pair<QByteArray, QByteArray>> adicional;
        if (QString e = campos(m["62"], adicional); !e.isEmpty()) return erro + "field 62: " + e;
    }
    return {};
}
