#pragma once
// Numbers and sizes as the window words them. No widgets.
#include <QString>

namespace hd {

// 1023 B, 1.0 KB, 1.5 MB, … (no unit beyond GB): sizes in the project views and the editor.
QString human_size(long long bytes);
// "1.5MB" from 1 MiB on, else whole KiB ("1KB" at least): the short form of the chat's chips.
QString compact_size(long long bytes);
// 1,234,567 (and -1,234 below zero).
QString with_commas(long long n);

} // namespace hd
