// The handlers of qiradic export and qiradic import (argv[0] is the command).
#pragma once

int run_export(int argc, char** argv);
int run_import(int argc, char** argv);
