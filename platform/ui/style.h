// The bench look: light panels, grouped controls, fixed-width numbers, dark
// figure indicators on which yellow and light-cyan text reads well.
#pragma once

namespace ui::detail {

inline constexpr const char* kBenchStyleSheet = R"(
QWidget { font-size: 10pt; }
QGroupBox {
    border: 1px solid #b8c0cc; border-radius: 4px; margin-top: 12px; padding: 6px;
    background: #f6f8fb;
}
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: #28405e;
                   font-weight: bold; }
QLineEdit[indicator="true"] { background: #eef1f4; color: #101820; border: 1px solid #c4cad2; }
QLineEdit[look="figure"] { background: #14202c; font-weight: bold; font-size: 14pt; color: #ffff55; }
QLineEdit[look="figure-cyan"] { background: #14202c; font-weight: bold; font-size: 14pt; color: #55ffff; }
QPlainTextEdit[look="table"] { font-family: "DejaVu Sans Mono", monospace; }
QLabel[look="title"] { font-size: 13pt; font-weight: bold; color: #1c3550; }
QPushButton { padding: 4px 12px; }
)";

} // namespace ui::detail
