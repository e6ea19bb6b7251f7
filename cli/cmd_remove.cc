// qiradic remove DIC READING N
#include <iostream>

#include "cli/commands.h"
#include "listing/plain.h"
#include "ops/in_place.h"

int run_remove(int, char** argv) {
    RemoveRequest request;
    request.path = argv[1];
    std::string reading;
    if (!from_terminal_text(argv[2], &reading)) return not_locale_text("READING", argv[2]);
    if (Fault fault; !parse_listing_reading(reading, &request.reading, &fault)) return refuse(fault.reason);
    if (!parse_word_number(argv[3], &request.n)) return word_number_error();
    RemoveResult removed;
    Fault fault;
    if (!remove_word(request, &removed, &fault)) return refuse_fault(request.path, fault);
    std::cout << to_terminal(removed.removed) << "\n";
    summary_line(request.path, "1 word removed, " + ranges_written(removed.written));
    return 0;
}
