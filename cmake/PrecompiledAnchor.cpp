// The unit that builds the precompiled headers of cmake/Precompiled.cmake.
