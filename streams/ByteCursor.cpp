/*
 * Holds the cursor's throw out of line, so ByteCursor.h needs no rtl/Exceptions.h.
 */
#include "streams/ByteCursor.h"

#include "rtl/Exceptions.h"

namespace tvx {

void ByteCursor::ReadPastEnd() {
  throw EReadError(msg::ReadError);
}

} // namespace tvx
