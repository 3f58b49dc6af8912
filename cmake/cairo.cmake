# cairo renders the print-ready pattern PDF (service/export/pattern_pdf.cpp, its only user).
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-pdf)
