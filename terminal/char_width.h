#pragma once
// How many cells a character takes on the screen: 1, 2 for wide ones (CJK, emoji shown as
// pictures), 0 for marks that join the character before, -1 for controls, which show nothing.
namespace hd::term {

int char_width(char32_t ch);

} // namespace hd::term
