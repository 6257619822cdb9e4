# Writes OUTPUT, a C++ file holding the files FILES (a ;-list) as raw strings.
set(body "")
foreach(f ${FILES})
  file(READ ${f} content)
  get_filename_component(name ${f} NAME)
  string(APPEND body "    {\"${name}\", R\"TAVRIMDFILE(${content})TAVRIMDFILE\", sizeof(R\"TAVRIMDFILE(${content})TAVRIMDFILE\") - 1},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "#include \"gtm/EmbeddedFiles.h\"\n\nnamespace tavrimd {\n\nconst std::vector<EmbeddedFile> &embeddedFiles()\n{\n  static const std::vector<EmbeddedFile> files = {\n${body}  };\n  return files;\n}\n\n} // namespace tavrimd\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
