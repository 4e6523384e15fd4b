print("pkg/sub runs")
sub_value = "from submodule"
from . import sibling
from .sibling import sibling_value
