#pragma once
// "zepho --check": loads the show script of the working folder and starts every effect it would start,
// on the headless device, without drawing a frame or playing a sound; reports every error it meets.
#include <string>
#include <vector>

class CSequencer;

// What a check walked: parts, the effects its CREATE operations made, and the errors it met in show
// order. Each error is the message as the player gives it, and, for an error of an effect or an
// operation, CR LF and the line that says where (script file and line, effect, name, parameter).
struct SShowCheckSummary
{
    int parts = 0;
    int layers = 0;
    int modifiers = 0;
    std::vector<std::string> errors;
};

// Sets up the file search for the working folder, loads "Script.txt" (loose file or archive), writes the
// script log when the script asks for it, opens the headless device and checks the show (CollectShowErrors).
// Clean: prints ShowCheckLine on stdout and returns 0. Otherwise every error goes to stderr, one block
// each with an empty line between them, then the line "Script.txt checked: N error(s)"; returns 1.
int RunScriptCheck();

// The walk over a loaded show, on the sequencer's device (none: effects are started without one), with
// its sound system set aside so that nothing plays. Parts in order, each as the player starts it: its
// loading image (loaded and given back), NEXTLOAD_SAMPLE, the start block (only CREATE runs, "_"
// parameters are forwarded), MUSICSTREAM and MODSTREAM ("Cannot open [%s]" when missing); then its other
// time blocks in sorted order, every block (END and PARTEND do not stop the check). CREATE creates the
// layer, sets its parameters, starts it and runs its nested operations one by one (the scene players
// create, start, update and delete their modifiers); UPDATE sets parameters, runs nested operations and
// MOVEs ("Could not find any layer named [%s]." when none); DELETE stops and removes. At the end of a
// part every layer is stopped and destroyed, bottom to top. An error is recorded and the walk goes on:
// an effect whose parameters or Start failed is stopped and destroyed at once, and later operations on
// its name are skipped, so one mistake gives one error. No part: "Nothing to be done... check for some
// missing PART block.". Errors other than fatal errors (a lost device) end the walk.
SShowCheckSummary CollectShowErrors(const CSequencer& sequencer);
// CollectShowErrors; any error is thrown as one fatal error (CUserException) whose text is every error's,
// an empty line between them. Returns the counts of a clean walk.
SShowCheckSummary CheckShow(const CSequencer& sequencer);
// The one line of a clean check: "Script.txt checked: 3 parts, 12 effects (10 layers, 2 modifiers)".
std::string ShowCheckLine(const SShowCheckSummary& summary);
