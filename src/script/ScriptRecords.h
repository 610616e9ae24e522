#pragma once
// The records the block parsers build from a show script and the sequencer executes: operations on
// layers, time blocks and the settings of a part. Plain data, owned by their parent record.
#include <string>
#include <vector>

enum class OperationKind : int
{
    Create = 0,
    Update = 1,
    Delete = 2,
    End = 3,     // ends the show
    PartEnd = 4, // ends the part
    Other = 5
};

// Where an UPDATE moves its layer in the stack.
enum class MoveKind : int
{
    Top = 0,
    Bottom = 1,
    None = 2
};

struct Parameter
{
    std::string name;
    std::string text;

    bool operator==(const Parameter&) const = default;
};

struct Operation;
using OperationList = std::vector<Operation>;

struct Operation
{
    // CREATE: the effect name for the factory; UPDATE, DELETE: the name of the layer to act on.
    std::string target;
    // CREATE: the NAME given to the new layer (DELETE also stores its NAME here, unused).
    std::string name;
    OperationKind kind = OperationKind::Other;
    bool insertAtBottom = false;       // CREATE: INSERT Bottom
    MoveKind move = MoveKind::None;    // UPDATE: MOVE
    bool restart = false;              // UPDATE: RESTART Yes
    std::vector<Parameter> parameters; // every other statement of the block, script order
    OperationList nested;              // CREATE, UPDATE and DELETE blocks written inside this block
    // Where the block opens: the script file (as INCLUDE named it) and its line, from 1. Empty and 0 for
    // operations made in code.
    std::string file;
    int line = 0;

    bool operator==(const Operation&) const = default;
};

struct TimeBlock
{
    bool done = false;       // set when the block has run; cleared when its part starts
    float time = 0.0f;       // part time in seconds at which the block runs
    std::string description; // DESC text, empty when none
    OperationList operations;
};

// What the script says about one part.
struct PartSettings
{
    std::string loadingImage;          // LOADINGIMG
    std::string musicStream;           // MUSICSTREAM
    std::string moduleMusic;           // MODSTREAM
    std::string nextLoadSample;        // NEXTLOAD_SAMPLE
    bool showDescriptions = false;     // SHOWDESC
    std::vector<TimeBlock> timeBlocks; // sorted by time once the part block is parsed
};

// Display flags from the script's top level.
struct ShowFlags
{
    bool showFps = false;        // SHOWFPS
    bool showTime = false;       // SHOWTIME
    bool logScript = false;      // LOGSCRIPT
    bool timeStretch = false;    // TIMESTRETCH (stored only)
    bool searchPakFirst = false; // SEARCHPAK_FIRST was given
};

// Ascending by time; blocks of equal time keep their script order. Times that are not numbers go last.
void SortTimeBlocks(std::vector<TimeBlock>& blocks);

// What the block parsers fill: the show's flags and its parts, in script order. The sequencer is the
// player's builder; tools and tests may collect the records without playing them.
class CScriptBuilder
{
public:
    virtual ~CScriptBuilder() = default;
    // A new, empty part appended after the others.
    virtual PartSettings& AddPartSettings() = 0;
    virtual ShowFlags& Flags() = 0;
    // SEARCHPAK_FIRST: archives are searched before folders for every file opened from now on.
    virtual void SetSearchPakFirst() = 0;
};
