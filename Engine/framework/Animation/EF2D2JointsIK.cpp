/*
 * Solves a two-bone chain in closed form. The position form measures the chain in world space,
 * bends the middle joint until the end has the right distance from the root, then swings the root
 * so that the end points at the target. The matrix form runs this first and then sets the end's
 * local matrix. Checks and inverses come before the first rotation, so a refusal by the position
 * form leaves the matrices as they were.
 */
#include "Engine/framework/Animation/EF2D2JointsIK.h"

#include <cmath>

#include "Libraries/Base/Debug/DTPrintf.h"

namespace
{
const float kPi = 3.14159265f;
// Bones and distances below this have no direction to work with.
const float kTiny = 1e-6f;

// Rounding, or a target too near for the bones, can push a cosine outside -1 to 1, where acos
// gives NaN. Clamping turns these into a fully folded or straight chain.
float SafeAcos(float x)
{
    if (x <= -1.0f)
        return kPi;
    if (x >= 1.0f)
        return 0.0f;
    return std::acos(x);
}

// v through the 3x3 part of m (row vector).
DTVector3d TransformVector(const DTVector3d& v, const DTMatrix& m)
{
    return DTVector3d(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                      v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                      v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

// The inverse of m into out; false when m has none (Invert then writes nothing).
bool Inverse(const DTMatrix& m, DTMatrix& out)
{
    // The NaN is a marker: it survives only if Invert writes nothing, and NaN is the one value
    // that differs from itself.
    out.m[3][3] = std::nanf("");
    m.Invert(out);
    return out.m[3][3] == out.m[3][3];
}

bool Finite(const DTVector3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Refuse(const char* why)
{
    DTPrintf("EF2D2JointsIK::Solve: %s, refused\n", why);
    return false;
}
}  // namespace

bool EF2D2JointsIK::Solve(DTTransfo& end, const DTVector3d& target)
{
    DTTransfo* middle = end.GetParent();
    DTTransfo* root = middle != nullptr ? middle->GetParent() : nullptr;
    if (root == nullptr)
        return Refuse("the end joint has no parent and grandparent");
    const DTTransfo* parent = root->GetParent();
    if (!Finite(target))
        return Refuse("the target is not a number");

    tJoint joints[3];  // root, middle, end
    joints[2].mPosition = end.GetWMatrix().GetPos();
    joints[1].mPosition = middle->GetWMatrix().GetPos();
    joints[0].mPosition = root->GetWMatrix().GetPos();
    const DTVector3d& E = joints[2].mPosition;
    const DTVector3d& R = joints[0].mPosition;
    joints[0].mDirection = joints[1].mPosition - R;
    joints[0].mfLength = joints[0].mDirection.Length();
    joints[1].mDirection = E - joints[1].mPosition;
    joints[1].mfLength = joints[1].mDirection.Length();
    const float L1 = joints[0].mfLength, L2 = joints[1].mfLength;
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(L1 > kTiny) || !(L2 > kTiny))
        return Refuse("a bone of the chain has no length");
    joints[0].mDirection /= L1;
    joints[1].mDirection /= L2;
    const float dCur = (E - R).Length();
    if (!(dCur > kTiny))
        return Refuse("the end joint lies at the root joint");

    DTVector3d vT = target - R;
    float dT = vT.Length();
    if (dT > L1 + L2)
    {
        const float reach = (L1 + L2) - 0.0001f;
        vT *= reach / dT;
        dT = reach;
    }
    else if (!(dT > kTiny))
    {
        // No direction to the target: keep the present one, folded as far as the bones allow.
        vT = E - R;
        // The second term keeps dT above zero for bones of equal length, since a3 divides by it.
        // vT may have another length, as only its direction is used later.
        dT = std::fmax(std::fabs(L1 - L2), 1e-4f * (L1 + L2));
    }

    DTMatrix rootInverse, parentInverse;
    if (!Inverse(root->GetWMatrix(), rootInverse))
        return Refuse("the root joint's world matrix has no inverse");
    if (parent == nullptr)
        parentInverse = DTMatrix::Identity();
    else if (!Inverse(parent->GetWMatrix(), parentInverse))
        return Refuse("the world matrix above the root joint has no inverse");

    // a0 and a2 are the bends at the middle joint now and wanted, with 0 for a straight chain. For
    // L1 = 2, L2 = 1, going from distance 3 to 2: a0 = 0, a2 = acos(-0.25) = 1.823, a1 = pi, a3 =
    // acos(-0.875) = 2.636. The middle turns by 1.823 and the root by -0.505, which leaves the end
    // on its old line.
    const float a0 = SafeAcos((dCur * dCur - L1 * L1 - L2 * L2) / (2.0f * L1 * L2));
    const float a1 = SafeAcos((L2 * L2 - dCur * dCur - L1 * L1) / (2.0f * L1 * dCur));
    const float a2 = SafeAcos((dT * dT - L1 * L1 - L2 * L2) / (2.0f * L1 * L2));
    const float a3 = SafeAcos((L2 * L2 - dT * dT - L1 * L1) / (2.0f * L1 * dT));

    const DTVector3d normal = joints[0].mDirection.CrossProduct(joints[1].mDirection);
    // A local matrix is relative to the parent joint, so the middle's axis is needed in the root's
    // space and the root's axis in the space above it.
    DTVector3d middleAxis = TransformVector(normal, rootInverse);
    DTVector3d rootAxis = TransformVector(normal, parentInverse);
    middleAxis.SafeNormalize();
    rootAxis.SafeNormalize();
    middle->GetLMatrix().Rotate(middleAxis, a2 - a0);
    root->GetLMatrix().Rotate(rootAxis, (a3 - kPi) - (a1 - kPi));

    // Swing the chain from its old end direction onto the target.
    DTVector3d u = E - R;
    DTVector3d w = vT;
    u.Normalize();
    w.Normalize();
    DTQuaternion q(0.0f, 0.0f, 0.0f, 0.0f);
    q.SetFromAxes(u, w);
    DTVector3d swingAxis;
    float swing = 0.0f;
    q.GetValue(swingAxis, swing);
    swingAxis = TransformVector(swingAxis, parentInverse);
    swingAxis.SafeNormalize();
    root->GetLMatrix().Rotate(swingAxis, swing);

    root->SetDirty();
    middle->SetDirty();
    end.SetDirty();
    return true;
}

bool EF2D2JointsIK::Solve(DTTransfo& end, DTMatrix& target)
{
    const DTVector3d position = target.GetPos();
    if (!Solve(end, position))
        return false;
    end.SetDirty();
    DTMatrix middleInverse;
    if (!Inverse(end.GetParent()->GetWMatrix(), middleInverse))
        return Refuse("the middle joint's world matrix has no inverse: the end joint keeps its orientation");
    DTMatrix local;
    // With row vectors, world = local * parent world, so local = target * inverse of the middle's
    // world matrix. This also places the end on a target the bones cannot reach.
    target.Multiply(middleInverse, local);
    end.GetLMatrix() = local;
    end.SetDirty();
    return true;
}
