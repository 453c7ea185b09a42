// The library of the precompiled Qt headers: it is built for its precompiled
// header, which the Qt libraries reuse, and holds nothing.
