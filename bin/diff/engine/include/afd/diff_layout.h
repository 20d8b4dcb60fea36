/*
 * afd/diff_layout.h - the side-by-side layout shared by the text report
 * and tolvdiff's directory report: centred headers and cut cells.
 */
#pragma once

#include <string>

/* `text` centred in w columns between runs of '-', cut to w. */
std::string afd_layout_centred(const std::string& text, int w);

/* One line as a cell of w columns: its newline and carriage return
 * removed, tabs expanded, cut to w (then *cut is set). */
std::string afd_layout_cell(const std::string& raw, int w, bool* cut);
