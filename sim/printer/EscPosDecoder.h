#pragma once
// The printer simulator's reader: ESC/POS bytes, as the receipt printer
// layer sends them to a file, back into readable lines, one per printed
// line, in UTF-8:
//   text as printed; bytes before any "ESC t" are read as UTF-8, after
//   "ESC t 3" as PC860 (0 PC437 and others: Latin-1)
//   "[CE]" / "[AD]" at the start of a centred / right-aligned line
//   "[N]..[/N]" bold, "[E]..[/E]" double width, "[A]..[/A]" double height,
//   "[C]..[/C]" condensed, "[S]..[/S]" underline, "[I]..[/I]" inverse;
//   every line closes its own markers
//   "ESC d n" gives n empty lines
//   "[CORTE]", "[CORTE PARCIAL]", "[GAVETA]" (drawer 1) / "[GAVETA 2]",
//   "[QR:data]" each on a line of its own
//   "[?1B xx]" for a command it does not know
#include <QByteArray>
#include <QStringList>

QStringList DecodificarEscPos(const QByteArray& bytes);
