// Stand-in for the program while app/ does not exist: an executable with the program's header
// settings and resources and no behaviour, for the header and resource checks.
int main() {
  return 0;
}
