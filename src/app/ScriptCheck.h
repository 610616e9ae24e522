#pragma once
// "zepho --check": loads the show script of the working folder and creates every effect it would create,
// without a window, a GL context or a sound device.
#include <string>

class CSequencer;

// What a clean check walked: parts, and the effects its CREATE operations made.
struct SShowCheckSummary
{
    int parts = 0;
    int layers = 0;
    int modifiers = 0;
};

// Sets up the file search for the working folder, loads "Script.txt" (loose file or archive), writes the
// script log when the script asks for it, then walks the show as the player would and creates each
// layer and modifier through the factories with its parameters set (never started). The first error's
// text is on stderr. When clean, prints ShowCheckLine on stdout and returns 0; 1 on error.
int RunScriptCheck();

// The walk over a loaded show: parts in order, each part's start block and then its other time blocks
// in sorted order, every block of every part (END and PARTEND do not stop the check). CREATE makes a
// layer (device none) and sets its parameters ("_" parameters of the start block are forwarded, and
// only CREATE runs there); UPDATE sets parameters on the layer named by its target ("Could not find any
// layer named [%s]." when none); DELETE removes it. The nested operations of scene player layers
// ("MDLPlayer", "DotEffect") create, update and delete modifiers the same way (scene none); other layers
// ignore them, as in the player. UPDATE moves layers and modifiers (MOVE) as the player does, since the
// order decides which of several of one name is found. "Cannot open [%s]" for a missing NEXTLOAD_SAMPLE,
// MUSICSTREAM or MODSTREAM file. No part: "Nothing to be done... check for some missing PART block.". Errors
// are fatal. Returns the counts of the walk.
SShowCheckSummary CheckShow(const CSequencer& sequencer);
// The one line of a clean check: "Script.txt checked: 3 parts, 12 effects (10 layers, 2 modifiers)".
std::string ShowCheckLine(const SShowCheckSummary& summary);
