print("pkg/sibling runs")
sibling_value = "from sibling"
