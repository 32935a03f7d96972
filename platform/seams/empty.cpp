// Gives a library a translation unit before its first module lands.
