// A C++ file outside every folder.
