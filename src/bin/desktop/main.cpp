// vesk-desktop-crypto ROOT: the encryption core's host process.
int main() { return 0; }
