# The window's scaler runs for every frame shown: its loops are built for vector instructions.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/frontend/sdl/scaler.cpp
  PROPERTIES COMPILE_OPTIONS "-O3")
