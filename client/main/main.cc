// Entry point of vexdbdump; the run sequence lives in the dump client library.
int vexdbdump_main(int argc, char **argv);

int main(int argc, char **argv) { return vexdbdump_main(argc, argv); }
