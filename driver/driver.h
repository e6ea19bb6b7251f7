// The driver/ room (qira_driver): qirapos's start-up, prompt cycle and exit
// handler, over the screens and the store; main.cc is the program.  It uses
// screen/ and below; the real terminal (terminal/) only in main.cc.
//
// The program driver: start-up, the reading prompt cycle, the exit handler.
#pragma once

#include <cstdint>

// The program's entry, after the console port has been set up.  0 when the
// user ends the prompt cycle, 1 after a fatal failure (exit_message set).
int qirapos_main(int argc, char** argv);

// Closes the dictionary, restores the line mode, prints exit_message.
void exit_handler();

// Returns once the seconds clock reads more than its value at entry plus n.
void wait_seconds(int16_t n);

extern int16_t start_lines;
extern const char* exit_message;
