// Two-joint IK: bends the chain root (grandparent) -> middle (parent) -> end so that the end reaches a target,
// in one analytic pass (law of cosines for the bend, one swing of the root onto the target). Only local
// matrices change; the three joints are flagged dirty afterwards.
#pragma once

#include "Libraries/Base/Anim/DTTransfo.h"

class EF2D2JointsIK
{
public:
    // Work record of one joint: world position, length of and unit direction along its bone.
    struct tJoint
    {
        tJoint() {}
        DTVector3d mPosition;
        float mfLength;
        DTVector3d mDirection;
    };

    // Bends the chain above end so that end reaches the world point target. A target beyond reach is pulled
    // in along the line from the root to 0.0001 inside; one nearer than the bones allow folds the chain; one
    // at the root keeps the present direction. Refused with a message, changing nothing (false): a chain
    // of fewer than three joints, a bone of no length, the end at the root, a target that is not a number,
    // or a world matrix without an inverse.
    bool Solve(DTTransfo& end, const DTVector3d& target);
    // The same to the translation of the world matrix target, then end's local matrix is set so that its
    // world matrix equals target.
    bool Solve(DTTransfo& end, DTMatrix& target);
};
