// Loading rows through the toolkit's Application cache.
#include "collect/common/cached_row.h"

#include <limits>

#include "platform/automation/convert.h"
#include "platform/automation/error.h"
#include "platform/db/db.h"
#include "toolkit/vbprocess.h"

namespace tv::collect {

Variant loadCached(toolkit::VBProcess& tk, std::string_view entry, const std::function<void()>& reload) {
  try {
    // Name selects the entry first, and reload relies on that because storeFirstRow writes to
    // whichever entry is selected. Any exception, from the cache or from reload, gives Empty.
    tk.Name(Variant(std::string(entry)));
    if (tk.ObjIsEmpty()) reload();
    return tk.Value();
  } catch (const std::exception&) {
    return Variant();
  }
}

void storeFirstRow(toolkit::VBProcess& tk, db::Connection& conn, std::string_view sql) {
  try {
    auto rs = conn.Execute(sql);
    // An empty result returns before SetValue, so the entry keeps its previous value.
    if (!rs || rs->Eof()) return;
    tk.SetValue(Variant(rs->GetRows(1)));
    rs->Close();
  } catch (const std::exception&) {
    // Loading runs under error resumption: the entry keeps what it had.
  }
}

Variant column(const Variant& row, int32_t c) {
  if (!row.isArray() || !row.asArray()) return Variant();
  const auto& a = *row.asArray();
  try {
    // GetRows gives (column, row), so a two-dimensional value is read at the column and the first
    // row index; for example, column 2 of an array bounded (0..5, 0..0) is a(2, 0).
    if (a.dims() == 2) return a.at(c, a.lbound(2));
    if (a.dims() == 1) return a.at(c);
  } catch (const std::exception&) {
  }
  return Variant();
}

int32_t toLongOr0(const Variant& v) {
  try {
    if (v.isNull() || v.isEmpty()) return 0;
    double d = toDouble(v);
    // The range is checked on the double first, so a value beyond 32 bits gives 0 instead of
    // reaching toLong; for example, 3e9 gives 0.
    if (d > std::numeric_limits<int32_t>::max() || d < std::numeric_limits<int32_t>::min()) return 0;
    return toLong(v);
  } catch (const std::exception&) {
    return 0;
  }
}

int16_t toIntegerOr0(const Variant& v) {
  int32_t l = toLongOr0(v);
  // A value out of 16-bit range also gives 0, not a clipped value: 40000 gives 0.
  if (l > std::numeric_limits<int16_t>::max() || l < std::numeric_limits<int16_t>::min()) return 0;
  return static_cast<int16_t>(l);
}

std::string toTextOrNothing(const Variant& v) { return toTextOrEmpty(v); }

}  // namespace tv::collect
