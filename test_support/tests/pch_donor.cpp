// The program of the precompiled test headers: it is built for its
// precompiled header, which the test programs reuse, and never run.
int main() { return 0; }
