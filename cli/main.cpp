// chengji-cli (to be written).
int main() { return 0; }
