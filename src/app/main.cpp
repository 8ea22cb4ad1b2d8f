#include "app/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  auto host = korvelin::MakeHostPlatform(argc, argv);
  int code = korvelin::RunProgram(*host);
  host->FlushOutput();
  return code;
}
