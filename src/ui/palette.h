#pragma once

namespace brimsnap {

// The theme's colours and fonts, read by the style sheet and by the windows over the screen.
inline constexpr char WINDOW_BG[] = "#07111f";
inline constexpr char PANEL_BG[] = "#0c1830";
inline constexpr char CARD_BG[] = "#14284d";
inline constexpr char EDGE_BG[] = "#09101c";
inline constexpr char TEXT[] = "#eff7ff";
inline constexpr char TEXT_MUTED[] = "#8ca8d2";
inline constexpr char ACCENT[] = "#38f2c2";
inline constexpr char ACCENT_ALT[] = "#69a6ff";
inline constexpr char RECORD_RED[] = "#ff4d6d";
inline constexpr char BORDER[] = "#294269";
inline constexpr char PAUSE_AMBER[] = "#ffcf7a";

inline constexpr char FONT_FAMILY[] = "Segoe UI";
inline constexpr char FONT_FAMILY_SEMIBOLD[] = "Segoe UI Semibold";

}  // namespace brimsnap
