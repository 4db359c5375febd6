# MuPDF as Debian's libmupdf-dev ships it: static archives (libmupdf.a and libmupdf-third.a) whose pkg-config file
# lists only part of what they need. Its static flags name mujs, gumbo, openjp2, jbig2dec, jpeg, zlib and freetype
# (the -dev packages of the first four are not pulled in by libmupdf-dev and are in scripts/install-deps), and leave
# out harfbuzz, which the text layout code calls. The full link line is therefore:
#
#   -lmupdf -lmupdf-third -lmujs -lgumbo -lopenjp2 -ljbig2dec -ljpeg -lz -lm -lfreetype -lharfbuzz
#
# MuPDF::MuPDF carries it, with the include folders.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MUPDF REQUIRED mupdf)
pkg_check_modules(MUPDF_HARFBUZZ REQUIRED harfbuzz)

add_library(MuPDF::MuPDF INTERFACE IMPORTED GLOBAL)
target_include_directories(MuPDF::MuPDF INTERFACE ${MUPDF_STATIC_INCLUDE_DIRS})
target_link_directories(MuPDF::MuPDF INTERFACE ${MUPDF_STATIC_LIBRARY_DIRS})
target_link_libraries(MuPDF::MuPDF INTERFACE ${MUPDF_STATIC_LIBRARIES} ${MUPDF_HARFBUZZ_LIBRARIES})
