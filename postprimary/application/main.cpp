// The command line is not wired up yet; the tool starts and does nothing.
int main() { return 0; }
