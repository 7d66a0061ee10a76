// The run-time definitions a game object's animation manager holds beside its animations: data-defined
// state machines, sequences and blend trees. The manager owns their table entries and deletes them; the
// definitions themselves (their resources, how they build their nodes) derive from these.
#pragma once

#include <cstdint>

#include "Engine/framework/Animation/EFHAnimBlendNode.h"

class EFAnimSequenceDef
{
public:
    virtual ~EFAnimSequenceDef() = default;
    virtual const char* GetName() const = 0;
};

class EFAnimStateMachine
{
public:
    virtual ~EFAnimStateMachine() = default;
    virtual const char* GetName() const = 0;
};
