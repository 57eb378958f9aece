// Stand-in until the network's passes exist: never ready, so the effect passes the picture through.
#include "alpha/net/PersonNet.h"

namespace alpha::net {

PersonNet::PersonNet() = default;
PersonNet::~PersonNet() = default;

int PersonNet::OutputWidth(Shape) { return 256; }
int PersonNet::OutputHeight(Shape shape) { return shape == Shape::Square ? 256 : 144; }

bool PersonNet::Init() { return true; }
bool PersonNet::Prepare(Shape) { return false; }
GLuint PersonNet::Run(GLuint, float, float, const Region&, Shape) { return 0; }
void PersonNet::Release() {}

}  // namespace alpha::net
