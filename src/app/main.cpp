#include "app/run.h"
#include "platform/posix.h"

int main(int argc, char** argv) {
  auto host = korvelin::MakePosixPlatform(argc, argv);
  int code = korvelin::RunProgram(*host);
  host->FlushOutput();
  return code;
}
